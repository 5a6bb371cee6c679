// The few Node APIs that tests use to read the storage sources and to ask a
// real database (the sqlite3 shell, run without a command shell) in what
// order its queries list records.
declare module "node:child_process" {
  export function execFileSync(
    file: string,
    args: readonly string[],
    options: { encoding: "utf8" },
  ): string;
}
declare module "node:fs" {
  export function readFileSync(path: URL, encoding: "utf8"): string;
  export function writeFileSync(path: string, data: string): void;
  export function mkdtempSync(prefix: string): string;
  export function rmSync(path: string, options: { recursive: true; force: true }): void;
}
declare module "node:os" {
  export function tmpdir(): string;
}
