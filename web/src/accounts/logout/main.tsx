import { mountPage } from "@/frame/root-frame";

import { LogoutPage } from "./logout-page";

mountPage(<LogoutPage />);
