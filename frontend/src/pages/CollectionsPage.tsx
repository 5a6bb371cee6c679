import { PageTitle } from "../components/PageTitle";

export default function CollectionsPage() {
  return <PageTitle title="项目集" />;
}
