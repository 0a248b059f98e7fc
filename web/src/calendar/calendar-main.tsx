import { mountAppPage } from "@/frame/root-frame";

import { CalendarPage } from "./calendar-page";

mountAppPage(<CalendarPage />);
