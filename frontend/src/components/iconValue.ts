// A project icon value: empty, an emoji, or "image:" + the stored logo's file name.
export const LOGO_PREFIX = "image:";

export function logoFileName(icon: string | null | undefined): string | null {
  return icon && icon.startsWith(LOGO_PREFIX) ? icon.slice(LOGO_PREFIX.length) : null;
}
