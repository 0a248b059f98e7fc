// Places kept in the layout for tools that are not available yet (notification centre, Pomodoro
// widget and focus overlay, install button). They draw nothing until their features exist.
export function NotificationCentreSlot() {
  return null;
}

export function PomodoroWidgetSlot() {
  return null;
}

export function InstallButtonSlot() {
  return null;
}

export function PomodoroFocusOverlaySlot() {
  return null;
}
