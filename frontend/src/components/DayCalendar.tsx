import { zhCN } from "react-day-picker/locale/zh-CN";
import { DayPicker } from "react-day-picker";
import "react-day-picker/style.css";

// The months the calendar's month and year drop-downs reach.
const FIRST_MONTH = new Date(1990, 0, 1);
const LAST_MONTH = new Date(2100, 11, 1);

export interface DayCalendarProps {
  month: Date | undefined;
  selected: Date | undefined;
  onSelect(day: Date | undefined): void;
}

// The month calendar of the date picker (Monday first, month and year drop-downs).
export default function DayCalendar({ month, selected, onSelect }: DayCalendarProps) {
  return (
    <DayPicker
      mode="single"
      locale={zhCN}
      weekStartsOn={1}
      captionLayout="dropdown"
      startMonth={FIRST_MONTH}
      endMonth={LAST_MONTH}
      defaultMonth={month}
      selected={selected}
      onSelect={onSelect}
    />
  );
}
