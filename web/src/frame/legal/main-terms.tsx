import { mountPage } from "../root-frame";
import { TermsPage } from "./terms-page";

mountPage(<TermsPage />);
