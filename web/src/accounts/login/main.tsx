import { mountPage } from "@/frame/root-frame";

import { LoginPage } from "./login-page";

mountPage(<LoginPage />);
