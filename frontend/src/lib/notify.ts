import { notification } from "../api/plugins";

// The web view's own decision, when it has made one ("default" means none).
function webViewDecision(): boolean | null {
  const n = typeof window === "undefined" ? undefined : window.Notification;
  if (!n || n.permission === "default") return null;
  return n.permission === "granted";
}

// Whether the program may show system notifications.
export async function isNotificationPermitted(): Promise<boolean> {
  return webViewDecision() ?? (await notification.isPermissionGranted()) === true;
}

// Asked when the user turns notifications on: true once permission is granted.
export async function requestNotificationPermission(): Promise<boolean> {
  try {
    if (await isNotificationPermitted()) return true;
    return (await notification.requestPermission()) === "granted";
  } catch (e) {
    console.error("Failed to request notification permission:", e);
    return false;
  }
}

// A notification when permitted; a refusal or failure is only logged.
export async function notifyIfPermitted(title: string, body: string): Promise<void> {
  try {
    if (await isNotificationPermitted()) await notification.send(title, body);
  } catch (e) {
    console.error("Failed to send notification:", e);
  }
}
