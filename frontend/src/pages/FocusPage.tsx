import { PageTitle } from "../components/PageTitle";

export default function FocusPage() {
  return <PageTitle title="专注" />;
}
