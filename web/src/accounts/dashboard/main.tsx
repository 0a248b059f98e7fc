import { mountAppPage } from "@/frame/root-frame";

import { DashboardPage } from "./dashboard-page";

mountAppPage(<DashboardPage />);
