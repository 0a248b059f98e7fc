import { mountAppPage } from "@/frame/root-frame";

import { PomodoroPage } from "./pomodoro-page";

mountAppPage(<PomodoroPage />);
