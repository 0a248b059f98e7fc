import { mountAppPage } from "@/frame/root-frame";

import { NotesPage } from "./notes-page";

mountAppPage(<NotesPage />);
