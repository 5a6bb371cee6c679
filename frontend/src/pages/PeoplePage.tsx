import { PageTitle } from "../components/PageTitle";

export default function PeoplePage() {
  return <PageTitle title="人员" />;
}
