import { mountAppPage } from "@/frame/root-frame";

import { OrganizerPage } from "./organizer-page";

mountAppPage(<OrganizerPage entityType="task" />);
