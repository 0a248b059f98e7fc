import { mountPage } from "@/frame/root-frame";

import { DashboardPage } from "./dashboard-page";

mountPage(<DashboardPage />);
