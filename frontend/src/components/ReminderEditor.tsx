export interface ReminderEditorProps {
  actionId: number;
  actionTitle: string;
}

// Interim: the reminders section of the detail panel is built with the reminder pages.
export function ReminderEditor(props: ReminderEditorProps) {
  void props;
  return null;
}
