import { mountAppPage } from "@/frame/root-frame";

import { AnalyticsPage } from "./analytics-page";

mountAppPage(<AnalyticsPage />);
