import { mountPage } from "@/frame/root-frame";

import { VerifyEmailPage } from "./verify-email-page";

mountPage(<VerifyEmailPage />);
