import { mountPage } from "@/frame/root-frame";

import { QuickCapturePage } from "./quick-capture-page";

mountPage(<QuickCapturePage />);
