// Places kept in the header for tools that are not available yet (notification centre, Pomodoro
// widget, install button). They draw nothing until their features exist.
export function NotificationCentreSlot() {
  return null;
}

export function PomodoroWidgetSlot() {
  return null;
}

export function InstallButtonSlot() {
  return null;
}
