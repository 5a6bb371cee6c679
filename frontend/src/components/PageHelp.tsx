export interface PageHelpSection {
  label: string;
  content: string;
}

export interface PageHelpProps {
  sections: PageHelpSection[];
}

// Interim: the "页面说明" popover is built with the list pages.
export function PageHelp(props: PageHelpProps) {
  void props;
  return null;
}
