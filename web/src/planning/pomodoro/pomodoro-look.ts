// How each timer status looks: the widget's and the overlay's colours, the overlay's texts.
import type { PomodoroStatus } from "../use-pomodoro-store";

// Through the theme's timer variables (styles.css), so that the text reads at 4.5:1 in every theme.
export const statusColours: Record<PomodoroStatus, string> = {
  work: "bg-timer-work text-timer-foreground",
  shortBreak: "bg-timer-short-break text-timer-foreground",
  longBreak: "bg-timer-long-break text-timer-foreground",
  paused: "bg-timer-paused text-timer-paused-foreground",
  idle: "bg-timer-idle text-timer-foreground",
};

export const focusTexts: Record<PomodoroStatus, { label: string; message: string }> = {
  work: { label: "Focus Time", message: "Stay focused on your task." },
  shortBreak: { label: "Short Break", message: "Take a deep breath." },
  longBreak: { label: "Long Break", message: "Time to recharge." },
  paused: { label: "Paused", message: "Ready to resume?" },
  idle: { label: "Ready", message: "Start a session." },
};
