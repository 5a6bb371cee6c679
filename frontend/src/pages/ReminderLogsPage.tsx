import { PageTitle } from "../components/PageTitle";

export default function ReminderLogsPage() {
  return <PageTitle title="提醒记录" />;
}
