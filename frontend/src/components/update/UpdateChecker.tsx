import { useEffect } from "react";
import { FIRST_CHECK_DELAY_MS, checkForUpdate } from "./updateChecker";
import { UpdateModal } from "./UpdateModal";

// Mounted once by the root: the first check shortly after start, and the dialog.
export function UpdateChecker() {
  useEffect(() => {
    const timer = setTimeout(() => void checkForUpdate(false), FIRST_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  return <UpdateModal />;
}
