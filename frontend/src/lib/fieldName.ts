// The name of a picker's button: its field, then what it shows. A screen reader says a
// combo box by its label relation alone when it has one, so the field is not a
// separate label (aria-labelledby) but part of the button's own name. A placeholder
// that is the field's own name is not said twice.
export function fieldName(field: string | undefined, shown: string): string | undefined {
  if (!field) return undefined;
  return shown === field ? field : `${field} ${shown}`;
}
