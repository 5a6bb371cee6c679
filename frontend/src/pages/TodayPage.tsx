import { FocusStartButton } from "../components/focus/FocusStartButton";
import { PageTitle } from "../components/PageTitle";

export default function TodayPage() {
  return (
    <>
      <PageTitle title="今天" />
      <div className="mx-auto max-w-4xl px-8">
        <FocusStartButton />
      </div>
    </>
  );
}
