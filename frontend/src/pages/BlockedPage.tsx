import { PageTitle } from "../components/PageTitle";

export default function BlockedPage() {
  return <PageTitle title="阻塞" />;
}
