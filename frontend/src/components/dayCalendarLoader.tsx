import { lazyComponent } from "../lib/lazyComponent";

// The date picker's month calendar (react-day-picker and its styles), loaded when a
// picker is first pointed at, focused or opened; until it is in, a box of the
// calendar's size holds its place.
export const calendar = lazyComponent(
  () => import("./DayCalendar"),
  () => <div className="h-[19rem] w-[17.5rem]" data-testid="date-calendar-loading" />,
);
