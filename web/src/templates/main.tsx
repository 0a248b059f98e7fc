import { mountAppPage } from "@/frame/root-frame";

import { TemplatesPage } from "./templates-page";

mountAppPage(<TemplatesPage />);
