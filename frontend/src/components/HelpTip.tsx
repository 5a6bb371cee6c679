export interface HelpTipProps {
  text: string;
}

// Interim: the question-mark tooltip is built with the list pages.
export function HelpTip(props: HelpTipProps) {
  void props;
  return null;
}
