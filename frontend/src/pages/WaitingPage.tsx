import { PageTitle } from "../components/PageTitle";

export default function WaitingPage() {
  return <PageTitle title="等待" />;
}
