import { mountAppPage } from "@/frame/root-frame";

import { KanbanPage } from "./kanban-page";

mountAppPage(<KanbanPage />);
