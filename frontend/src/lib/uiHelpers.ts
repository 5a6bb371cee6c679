import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";
import { hostPlatform } from "../api/host";

// Joins class names; a later utility class overrides an earlier one of its kind.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

// The set with `key` taken out when it holds it, put in otherwise (folded groups).
export function toggledIn<T>(set: ReadonlySet<T>, key: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(key)) next.add(key);
  return next;
}

// One-line preview of Markdown notes.
export function stripMarkdown(text: string): string {
  return text
    .replace(/^#{1,6}[ \t]*/gm, "")
    .replace(/```[\s\S]*?```/g, "")
    .replace(/`([^`]*)`/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\*{1,3}([^*]+)\*{1,3}/g, "$1")
    .replace(/_{1,3}([^_]+)_{1,3}/g, "$1")
    .replace(/~~([^~]+)~~/g, "$1")
    .replace(/^[-*+][ \t]+/gm, "")
    .replace(/^\d+\.[ \t]+/gm, "")
    .replace(/^>[ \t]*/gm, "")
    .replace(/\n{2,}/g, " ")
    .trim();
}

export function isWindows(): boolean {
  return hostPlatform() === "windows";
}

export function isMac(): boolean {
  const p = hostPlatform();
  if (p) return p === "macos" || p === "darwin";
  return typeof navigator !== "undefined" && /Mac/i.test(navigator.platform);
}

// The platform's primary shortcut modifier: Meta on macOS, Ctrl elsewhere.
export function primaryModifierLabel(): string {
  return isMac() ? "Cmd" : "Ctrl";
}

// Elsewhere the Meta key is taken as well.
export function hasPrimaryModifier(e: { metaKey: boolean; ctrlKey: boolean }): boolean {
  return isMac() ? e.metaKey : e.ctrlKey || e.metaKey;
}

// The error text of a rejected command (always a string from the shell).
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
