// How each timer status looks: the widget's and the overlay's colours, the overlay's texts.
import type { PomodoroStatus } from "../use-pomodoro-store";

export const statusColours: Record<PomodoroStatus, string> = {
  work: "bg-red-500 text-white",
  shortBreak: "bg-green-500 text-white",
  longBreak: "bg-blue-500 text-white",
  paused: "bg-yellow-500 text-black",
  idle: "bg-gray-500 text-white",
};

export const focusTexts: Record<PomodoroStatus, { label: string; message: string }> = {
  work: { label: "Focus Time", message: "Stay focused on your task." },
  shortBreak: { label: "Short Break", message: "Take a deep breath." },
  longBreak: { label: "Long Break", message: "Time to recharge." },
  paused: { label: "Paused", message: "Ready to resume?" },
  idle: { label: "Ready", message: "Start a session." },
};
