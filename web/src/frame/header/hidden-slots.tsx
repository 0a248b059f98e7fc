// Places kept in the layout for tools that are not available yet (notification centre, install
// button). They draw nothing until their features exist.
export function NotificationCentreSlot() {
  return null;
}

export function InstallButtonSlot() {
  return null;
}
