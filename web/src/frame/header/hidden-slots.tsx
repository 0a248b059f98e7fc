// The header's place for the install button (shown in a browser only).
import { PWAInstallButton } from "../pwa/pwa-install-button";

export function InstallButtonSlot() {
  return <PWAInstallButton />;
}
