import { relativeTime, sizeText } from "./settingsFormat";

const now = new Date("2026-06-15T12:00:00Z");
const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

it.each([
  [ago(-5 * MIN), "刚刚"],
  [ago(59_000), "刚刚"],
  [ago(MIN), "1分钟前"],
  [ago(59 * MIN), "59分钟前"],
  [ago(23 * HOUR + 59 * MIN), "23小时前"],
  [ago(29 * DAY), "29天前"],
  [ago(30 * DAY), "1个月前"],
  [ago(359 * DAY), "11个月前"],
  [ago(360 * DAY), "1年前"],
  [ago(800 * DAY), "2年前"],
])("relative time of %s is %s", (text, expected) => {
  expect(relativeTime(text, now)).toBe(expected);
});

it.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [1024 * 1024, "1.0 MB"],
  [2.25 * 1024 * 1024, "2.3 MB"],
])("size %d is %s", (bytes, expected) => {
  expect(sizeText(bytes)).toBe(expected);
});
