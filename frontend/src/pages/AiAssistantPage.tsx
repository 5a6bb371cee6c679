import { PageTitle } from "../components/PageTitle";

export default function AiAssistantPage() {
  return <PageTitle title="AI 助手" />;
}
