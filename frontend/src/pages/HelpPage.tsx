import { PageTitle } from "../components/PageTitle";

export default function HelpPage() {
  return <PageTitle title="帮助" />;
}
