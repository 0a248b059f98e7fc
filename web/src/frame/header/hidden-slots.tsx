// Places kept in the layout for tools that are not available yet (notification centre). They draw
// nothing until their features exist.
import { PWAInstallButton } from "../pwa/pwa-install-button";
export function NotificationCentreSlot() {
  return null;
}

export function InstallButtonSlot() {
  return <PWAInstallButton />;
}
