import { mountPage } from "@/frame/root-frame";

import { SignupPage } from "./signup-page";

mountPage(<SignupPage />);
