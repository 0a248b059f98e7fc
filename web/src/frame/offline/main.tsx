import { mountPage } from "../root-frame";
import { OfflinePage } from "./offline-page";

mountPage(<OfflinePage />);
