// Entry of /profile.
import { mountAppPage } from "@/frame/root-frame";

import { ProfilePage } from "./profile-page";

mountAppPage(<ProfilePage />);
