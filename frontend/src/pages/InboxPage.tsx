import { PageTitle } from "../components/PageTitle";

export default function InboxPage() {
  return <PageTitle title="收件箱" />;
}
