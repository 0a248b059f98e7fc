import { mountAppPage } from "@/frame/root-frame";

import { DatabasePage } from "./database-page";

mountAppPage(<DatabasePage />);
