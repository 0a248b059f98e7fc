import { mountPage } from "../root-frame";
import { PrivacyPage } from "./privacy-page";

mountPage(<PrivacyPage />);
