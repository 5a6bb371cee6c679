// The name of a picker's button: its field, then what it shows. A screen reader says a
// combo box by its label relation alone when it has one, so the field is not a
// separate label (aria-labelledby) but part of the button's own name.
export function fieldName(field: string | undefined, shown: string): string | undefined {
  return field ? `${field} ${shown}` : undefined;
}
