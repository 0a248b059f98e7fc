import { mountAppPage } from "@/frame/root-frame";

import { TasksPage } from "./tasks-page";

mountAppPage(<TasksPage />);
