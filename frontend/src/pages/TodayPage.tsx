import { PageTitle } from "../components/PageTitle";

export default function TodayPage() {
  return <PageTitle title="今天" />;
}
