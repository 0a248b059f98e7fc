import { mountAppPage } from "@/frame/root-frame";

import { DebugPage } from "./debug-page";

mountAppPage(<DebugPage />);
