import { mountAppPage } from "@/frame/root-frame";

import { TagManager } from "./tag-manager";

mountAppPage(<TagManager />);
