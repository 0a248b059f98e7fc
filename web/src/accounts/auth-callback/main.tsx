import { mountPage } from "@/frame/root-frame";

import { AuthCallbackPage } from "./auth-callback-page";

mountPage(<AuthCallbackPage />);
