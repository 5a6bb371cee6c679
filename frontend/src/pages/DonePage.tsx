import { PageTitle } from "../components/PageTitle";

export default function DonePage() {
  return <PageTitle title="已完成" />;
}
